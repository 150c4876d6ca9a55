// Linked with every object of the platform library and nothing of the folders above it: building
// it is the check, running it only says so.
int main() { return 0; }
