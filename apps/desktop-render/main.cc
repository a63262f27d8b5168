// Placeholder entry; the job intake replaces it.
int main() { return 1; }
