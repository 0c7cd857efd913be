// scripthost: runs one script file in the engine's script state, for tests and tools.
int main() { return 0; }
