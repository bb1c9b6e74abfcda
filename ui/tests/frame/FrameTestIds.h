#pragma once
// Dialog templates and bitmaps of the frame tests (also read by the
// resource compiler).
#define IDD_FRAME_TEST_EMPTY 9101
#define IDB_FRAME_DROP_BUTTON 9201
#define IDB_FRAME_PROGRESS_EMPTY 9202
#define IDB_FRAME_PROGRESS_FILLED 9203
#define IDB_FRAME_SLIDER_OVERLAY 9204
