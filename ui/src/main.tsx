import { createRoot } from "react-dom/client";

import App from "./App";
import "./index.css";
import { startTheme } from "./lib/theme";

// Before the first render, so the page never flashes the wrong theme.
startTheme();

const container = document.getElementById("root");
if (container) createRoot(container).render(<App />);
