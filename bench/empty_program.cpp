// Does nothing: the cost of starting and ending a process.
int main() { return 0; }
