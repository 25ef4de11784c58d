#include <gtest/gtest.h>
#include "app/library/model/session_library.h"
TEST(SessionLibrary, Builds3) {}
