// The numbers of Vantrel's version record, in one place.
#pragma once

#define VANTREL_FILEVERSION 1, 0, 0, 33
#define VANTREL_FILEVERSION_TEXT "1.0.0.33"
#define VANTREL_PRODUCTVERSION 1, 0, 0, 31
#define VANTREL_PRODUCTVERSION_TEXT "1.0.0.31"
#define VANTREL_COMPANY "Kelvarn"
#define VANTREL_COPYRIGHT "Copyright \251 2026 Kelvarn"
// The same in UTF-8, the program's own text form; the line above is for the
// resource compiler, which reads the code page.
#define VANTREL_COPYRIGHT_TEXT "Copyright \xC2\xA9 2026 Kelvarn"
#define VANTREL_COMMENTS "Written by the Kelvarn developers"
