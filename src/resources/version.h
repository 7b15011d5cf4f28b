// The numbers of Vantrel's version record, in one place.
#pragma once

#define VANTREL_FILEVERSION 1, 0, 0, 33
#define VANTREL_FILEVERSION_TEXT "1.0.0.33"
#define VANTREL_PRODUCTVERSION 1, 0, 0, 31
#define VANTREL_PRODUCTVERSION_TEXT "1.0.0.31"
#define VANTREL_COMPANY "Kelvarn"
#define VANTREL_COPYRIGHT "Copyright \251 2026 Kelvarn"
#define VANTREL_COMMENTS "Written by the Kelvarn developers"
