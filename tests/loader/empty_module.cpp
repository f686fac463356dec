// A shared object with a valid build record that registers nothing.
extern "C" int zarvoTestEmptyModule() { return 0; }
