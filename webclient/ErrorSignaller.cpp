#include "ErrorSignaller.h"

ErrorSignaller &ErrorSignaller::instance()
{
    static ErrorSignaller signaller;
    return signaller;
}
