// The run driver (to be built): reads the settings and the peak list, fits every
// selected frame and writes the result files.
int main() { return 0; }
