// korvscrn: paints the backdrop the menu is drawn on.
int main() { return 0; }
