// Anchor of the precompiled test header; it holds no tests.
