// Compiles the precompiled headers of one kind of test; it has no code of its own.
