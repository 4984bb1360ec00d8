// The file that builds the tests' precompiled headers; it has nothing of its own.
