// Linked against the image's memory map by a test: a global with a dynamic initialiser needs
// start-up code that the image does not have, so the link must refuse it.
int answer();
int global_with_constructor = answer();
int answer() { return 42; }
int main() { return global_with_constructor; }
