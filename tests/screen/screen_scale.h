#pragma once
// The scale the screen suite runs at (its --scale=N argument).

namespace korvane::test {
extern int gScreenScale;
}
