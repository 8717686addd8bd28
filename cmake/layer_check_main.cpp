// The program of the layer checks: each links one whole folder library with
// the libraries below it and nothing else.
int main() { return 0; }
