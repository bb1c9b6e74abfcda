#pragma once
// Dialog templates of the frame tests (also read by the resource compiler).
#define IDD_FRAME_TEST_EMPTY 9101
