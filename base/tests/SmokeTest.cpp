/*
 * A test that passes whenever the program builds and starts.
 */
#include <gtest/gtest.h>

TEST(Build, runs) { SUCCEED(); }
