// Anchor of the precompiled test header; it holds no tests.

namespace rvi_t_pch { // own names: the test programs are unity builds

}  // namespace rvi_t_pch
