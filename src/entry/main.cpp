#include "lib.hpp"

int main() { return hg::run(); }
