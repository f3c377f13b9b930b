// Compile-time checks of the command map, run by `npm run typecheck` and never executed: each
// call marked below must fail to compile, or tsc reports the unused directive.
import { invoke } from "./bridge";

export async function callsThatMustNotCompile() {
  // @ts-expect-error an unknown command
  await invoke("redcat", { input: "x" });
  // @ts-expect-error a required argument left out
  await invoke("redact");
  // @ts-expect-error an argument under another name
  await invoke("start_tail", { file: "/var/log/app.log" });
  // @ts-expect-error an argument of the wrong type
  await invoke("stop_tail", { id: 7 });
  // @ts-expect-error an argument to a command that reads none
  await invoke("rule_info", { verbose: true });
  // @ts-expect-error a rule array with its members in the wrong order
  await invoke("set_rules", { payload: [[[7, "name", "pattern"]]] });
  const id: string = await invoke("start_tail", { path: "/var/log/app.log" });
  // @ts-expect-error stop_tail answers whether it stopped a tail, not an id
  const stopped: string = await invoke("stop_tail", { id });
  return stopped;
}
