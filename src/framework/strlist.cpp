/*
 * Binds the locale-taking comparison SameTextIn to the user's default locale.
 */
#include "strlist.h"

#include "platform/text.h"

bool SameText(std::string_view a, std::string_view b) {
    return SameTextIn(LOCALE_USER_DEFAULT, a, b);
}
