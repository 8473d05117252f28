/*
 * Goes by character code: "Error 5" gains a full stop, "(5)" does not.
 */
#include "cartsend/ui/loader_error.h"

namespace cartsend {

QString loaderErrorText(QString text) {
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}

}  // namespace cartsend
