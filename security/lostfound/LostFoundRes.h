/*
 * Numeric ids through which the dialog templates and the code behind them name the same windows
 * and controls. The host and its two pages have a template each, and a control id is looked up
 * inside the window made from its own template.
 */
#pragma once
// Templates of the Lost & Found host (525), its classic page (118) and its
// StuffBak page (526), and the ids of their controls.
#define IDD_LOSTFOUND_PAGE              118
#define IDD_LOSTFOUND_MAIN              525
#define IDD_STUFFBAK_PAGE               526

// Host.
#define IDC_LOSTFOUND_FRAME             1220
#define IDC_LOSTFOUND_CLASSIC_TAB       1497
#define IDC_LOSTFOUND_STUFFBAK_TAB      1498
#define IDC_LOSTFOUND_TITLE             1499

// Classic page.
#define IDC_LOSTFOUND_NAME              1007
#define IDC_LOSTFOUND_ZIP               1008
#define IDC_LOSTFOUND_CITY              1009
#define IDC_LOSTFOUND_ADDRESS           1010
#define IDC_LOSTFOUND_COUNTRY           1011
#define IDC_LOSTFOUND_EMAIL             1012
#define IDC_LOSTFOUND_PHONE             1013
// On the running page two nested windows carry this id: the scroll frame and the multi-line edit
// inside it. A lookup from the page itself finds the outer one.
#define IDC_LOSTFOUND_NOTE              1014
#define IDC_LOSTFOUND_INTRO             1015
#define IDC_LOSTFOUND_NOTE_TEXT         1016
#define IDC_LOSTFOUND_NAME_CAPTION      1017
#define IDC_LOSTFOUND_ADDRESS_CAPTION   1018
#define IDC_LOSTFOUND_ZIP_CAPTION       1019
#define IDC_LOSTFOUND_CITY_CAPTION      1020
#define IDC_LOSTFOUND_COUNTRY_CAPTION   1021
#define IDC_LOSTFOUND_EMAIL_CAPTION     1022
#define IDC_LOSTFOUND_PHONE_CAPTION     1023
#define IDC_LOSTFOUND_NOTE_GROUP        1336
#define IDC_LOSTFOUND_ATTENTION_GROUP   1337

// StuffBak page.
#define IDC_STUFFBAK_USE_CLASSIC        1500
#define IDC_STUFFBAK_PICTURE_LABEL      1501
#define IDC_STUFFBAK_PICTURE_LOGO       1502
#define IDC_STUFFBAK_DESCRIPTION        1506
#define IDC_STUFFBAK_LINK_TEXT          1507
// Apply stays disabled until this field holds seven characters.
#define IDC_STUFFBAK_NUMBER             1509
#define IDC_STUFFBAK_GROUP              1510
