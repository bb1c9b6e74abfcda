// Resource ids of the skin bitmaps, icons and cursors (SkinResources.rc).
// Also read by the resource compiler: preprocessor definitions only.
#pragma once

#define IDI_APP                       100
// Icons of the Outlook Express identity trees and backup lists
#define IDI_OE_BACKUP                 319
#define IDI_OE_BLOCKED                320
#define IDI_OE_ADDRESS_BOOK           321
#define IDI_OE_SIGNATURES             322
#define IDI_OE_CONTACT                323
#define IDI_OE_IDENTITY               324
#define IDI_OE_RULES                  325
#define IDI_OE_MESSAGES               326
#define IDI_OE_IDENTITIES             327
#define IDI_OE_ACCOUNTS               328
#define IDI_OE_SETTINGS               329
#define IDB_SPLASH                    172
#define IDB_WELCOME                   168
#define IDB_ABOUT_HEADER              227
// The "check for updates" button of the about page
#define IDB_UPDATE_NORMAL             225
#define IDB_UPDATE_HOVER              226
#define IDB_UPDATE_PRESSED            219
#define IDB_UPDATE_DISABLED           224

// Caption bar and caption buttons
#define IDB_CAPTION_ICON_ACTIVE       183
#define IDB_CAPTION_ICON_INACTIVE     461
#define IDB_CAPTION_MIDDLE_ACTIVE     194
#define IDB_CAPTION_LEFT_ACTIVE       198
#define IDB_CAPTION_RIGHT_ACTIVE      193
#define IDB_CAPTION_MIDDLE_INACTIVE   197
#define IDB_CAPTION_LEFT_INACTIVE     195
#define IDB_CAPTION_RIGHT_INACTIVE    196
#define IDB_MINIMIZE_NORMAL           184
#define IDB_MINIMIZE_HOVER            190
#define IDB_MINIMIZE_PRESSED          189
#define IDB_CLOSE_NORMAL              186
#define IDB_CLOSE_HOVER               192
#define IDB_CLOSE_PRESSED             191

// Frame sets, in frame order: top-left, top, top-right, left, centre, right,
// bottom-left, bottom, bottom-right
#define IDB_FRAME0_TOPLEFT            348
#define IDB_FRAME0_TOP                349
#define IDB_FRAME0_TOPRIGHT           350
#define IDB_FRAME0_LEFT               351
#define IDB_FRAME0_CENTRE             352
#define IDB_FRAME0_RIGHT              353
#define IDB_FRAME0_BOTTOMLEFT         354
#define IDB_FRAME0_BOTTOM             355
#define IDB_FRAME0_BOTTOMRIGHT        347
#define IDB_FRAME1_TOPLEFT            357
#define IDB_FRAME1_TOP                358
#define IDB_FRAME1_TOPRIGHT           359
#define IDB_FRAME1_LEFT               360
#define IDB_FRAME1_CENTRE             361
#define IDB_FRAME1_RIGHT              362
#define IDB_FRAME1_BOTTOMLEFT         363
#define IDB_FRAME1_BOTTOM             364
#define IDB_FRAME1_BOTTOMRIGHT        356

// Push-button faces, 108, 146 and 173 pixels wide
#define IDB_BUTTON108_NORMAL          378
#define IDB_BUTTON108_HOVER           379
#define IDB_BUTTON108_PRESSED         380
#define IDB_BUTTON108_DISABLED        377
#define IDB_BUTTON146_NORMAL          382
#define IDB_BUTTON146_HOVER           383
#define IDB_BUTTON146_PRESSED         384
#define IDB_BUTTON146_DISABLED        381
#define IDB_BUTTON173_NORMAL          386
#define IDB_BUTTON173_HOVER           387
#define IDB_BUTTON173_PRESSED         376
#define IDB_BUTTON173_DISABLED        385

#define IDB_RADIO_STRIP               497
#define IDB_CHECK_STRIP               496
#define IDB_SCROLLBAR                 502

// Message box pictures
#define IDB_SIGN_WARNING              330
#define IDB_SIGN_ERROR                331
#define IDB_SIGN_INFORMATION          332
#define IDB_BANNER_DEVICE             317

// Progress bar parts of the progress dialogs
#define IDB_PROGRESS_EMPTY            246
#define IDB_PROGRESS_FILLED           241

// Tree-list control
#define IDB_TREELIST_BACKGROUND       260
#define IDB_TREELIST_CHECKBOXES       261
#define IDB_TREELIST_PADLOCKS         262
#define IDB_TREELIST_FOLDERS          334
#define IDB_TREELIST_HEADER_MARKS     264
#define IDB_TREELIST_HEADER_PICTURES  265
#define IDB_TREELIST_BACKGROUND_OFF   266
#define IDC_TREELIST_DIVIDER          294
#define IDC_TREELIST_EXPAND           295
#define IDC_TREELIST_CHECK            296
#define IDC_TREELIST_LOCK             297
#define IDC_TREELIST_DIVIDER_HIDDEN   298
#define IDC_TREELIST_DROP_COPY        302
#define IDC_TREELIST_DROP_NONE        303
#define IDC_LOCK_BLANK                583

// Icons composed onto buttons (32-bit, premultiplied alpha): the main
// window's page buttons, then icons that pages give their buttons
#define IDB_ICON_INTERNET             213
#define IDB_ICON_OUTLOOK              403
#define IDB_ICON_OUTLOOK_EXPRESS      210
#define IDB_ICON_WINDOWS_MAIL         533
#define IDB_ICON_FILE_SYNC            214
#define IDB_ICON_DESK_BOLT            509
#define IDB_ICON_SECURITY             209
#define IDB_ICON_SETTINGS             211
#define IDB_ICON_LOST_FOUND           215
#define IDB_ICON_ABOUT                212
#define IDB_ICON_LOCK                 395
#define IDB_ICON_SYNC                 447

// Fingerprint pages: hand pictures (base, hit map, enrolled, highlighted,
// fourth), sensor picture, sample frame and empty sample slot
#define IDB_HAND_LARGE_BASE           470
#define IDB_HAND_LARGE_HITMAP         471
#define IDB_HAND_LARGE_ENROLLED       472
#define IDB_HAND_LARGE_HIGHLIGHT      473
#define IDB_HAND_LARGE_FOURTH         474
#define IDB_HAND_SMALL_BASE           475
#define IDB_HAND_SMALL_HITMAP         476
#define IDB_HAND_SMALL_ENROLLED       477
#define IDB_HAND_SMALL_HIGHLIGHT      478
#define IDB_HAND_SMALL_FOURTH         479
#define IDB_FINGER_SENSOR             486
#define IDB_FINGER_SAMPLE_FRAME       487
#define IDB_FINGER_SAMPLE_EMPTY       490
#define IDB_TAB_HOVER                 238
#define IDB_TAB_CHECKED               239
#define IDB_TAB_NORMAL                240
#define IDB_TAB_DISABLED              397
#define IDB_STUFFBAK_LOGO             527
#define IDB_STUFFBAK_LABEL            528
// The device split into a public and a private area
#define IDB_SPLIT_DEVICE              492
// The device configuration dialog's picture
#define IDB_DEVICE_SETTINGS           229
// The main window and the pictures of pages to come (PIXEL_*: one pixel)
#define IDB_PAGE_NORMAL               179
#define IDB_PAGE_HOVER                180
#define IDB_PAGE_CHECKED              181
#define IDB_PAGE_CHECKED_HOVER        175
#define IDB_PAGE_DEFAULT              182
#define IDB_PAGE_DEFAULT_HOVER        176
#define IDB_PAGE_DEFAULT_CHECKED      177
#define IDB_PAGE_DEFAULT_CHECKED_HOVER 178
#define IDB_PAGES_TOP                 187
#define IDB_PAGES_BOTTOM              188
#define IDB_MAIN_STRIP                199
#define IDB_COMBO_BUTTON              503
#define IDB_CAPACITY_FILLED           217
#define IDB_CAPACITY_EMPTY            218
#define IDB_BANNER_LOGOUT             333
#define IDB_BANNER_LOGOUT_VISTA       516
#define IDB_BANNER_TRAY               398
#define IDB_BANNER_TRAY_VISTA         517
#define IDB_AREA_BAR_FILLED           307
#define IDB_AREA_BAR_EMPTY            308
#define IDB_SPLIT_BAR                 315
#define IDB_SPLIT_BAR_OVERLAY         316
#define IDB_HELP_NORMAL               450
#define IDB_HELP_HOVER                451
#define IDB_HELP_PRESSED              448
#define IDB_HELP_DISABLED             449
#define IDB_TUTORIAL_NORMAL           519
#define IDB_TUTORIAL_HOVER            520
#define IDB_TUTORIAL_PRESSED          521
#define IDB_PIXEL_413                 413
#define IDB_PIXEL_414                 414
#define IDB_PIXEL_415                 415
#define IDB_PIXEL_416                 416
#define IDB_PIXEL_417                 417
#define IDB_PIXEL_418                 418
#define IDB_PIXEL_419                 419
#define IDB_PIXEL_421                 421
#define IDB_PIXEL_480                 480
#define IDB_PIXEL_481                 481
// The Folder Synchronization page and its folder-pair dialog
#define IDB_FOLDER_ADD_NORMAL         336
#define IDB_FOLDER_ADD_HOVER          337
#define IDB_FOLDER_ADD_PRESSED        338
#define IDB_FOLDER_ADD_DISABLED       345
#define IDB_FOLDER_PROPERTIES_NORMAL  339
#define IDB_FOLDER_PROPERTIES_HOVER   340
#define IDB_FOLDER_PROPERTIES_PRESSED 341
#define IDB_FOLDER_PROPERTIES_DISABLED 346
#define IDB_FOLDER_DELETE_NORMAL      342
#define IDB_FOLDER_DELETE_HOVER       343
#define IDB_FOLDER_DELETE_PRESSED     335
#define IDB_FOLDER_DELETE_DISABLED    344
#define IDB_TO_COMPUTER_NORMAL        201
#define IDB_TO_COMPUTER_HOVER         202
#define IDB_TO_COMPUTER_PRESSED       200
#define IDB_TO_COMPUTER_CHECKED       501
#define IDB_BOTH_WAYS_NORMAL          204
#define IDB_BOTH_WAYS_HOVER           205
#define IDB_BOTH_WAYS_PRESSED         206
#define IDB_BOTH_WAYS_CHECKED         499
#define IDB_TO_DEVICE_NORMAL          207
#define IDB_TO_DEVICE_HOVER           208
#define IDB_TO_DEVICE_PRESSED         203
#define IDB_TO_DEVICE_CHECKED         500
#define IDB_BROWSE_NORMAL             392
#define IDB_BROWSE_HOVER              393
#define IDB_BROWSE_PRESSED            390
#define IDB_BROWSE_DISABLED           391
#define IDB_COMPRESSION_PICTURE       394
#define IDB_DESKTOP_PICTURE           396
#define IDB_DEVICE_PICTURE            154
#define IDB_COMPUTER_PICTURE          161
#define IDB_VIEW_CHECKED              309
#define IDB_VIEW_NORMAL               310
#define IDB_VIEW_HOVER                311
#define IDB_MYDOCS_COMPRESSION        312
#define IDB_ICON_HARD_DISK            313
#define IDB_ICON_USB_DEVICE           314

// The browser pages: browser choice faces and browser icons (their rule
// buttons and pictures are the folder-pair dialog's)
#define IDB_CHOICE_IE_NORMAL           371
#define IDB_CHOICE_IE_HOVER            372
#define IDB_CHOICE_IE_PRESSED          373
#define IDB_CHOICE_FIREFOX_NORMAL      374
#define IDB_CHOICE_FIREFOX_HOVER       375
#define IDB_CHOICE_FIREFOX_PRESSED     370
#define IDB_ICON_INTERNET_EXPLORER     305
#define IDB_ICON_FIREFOX               304
// The workstation lock
#define IDB_DESKBOLT_BANNER           562
#define IDB_DESKBOLT_NO_PREVIEW       582
// The Outlook create-and-sync page: rule pictures (eight of 38 x 16), row
// pictures (seventeen of 16 x 16) and the faces of "Add profile pair..."
#define IDB_OLK_RULES                 404
#define IDB_OLK_TREE                  405
#define IDB_OLK_PAIR_NORMAL           406
#define IDB_OLK_PAIR_HOVER            407
#define IDB_OLK_PAIR_PRESSED          408
#define IDB_OLK_PAIR_DISABLED         409
