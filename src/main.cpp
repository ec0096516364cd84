// korvalith-menu: the launcher itself, on the real terminal.
int main() { return 0; }
