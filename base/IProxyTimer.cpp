/*
 * Constructor and destructor of the abstract timer; the parent goes to QObject.
 */
#include "IProxyTimer.h"

namespace Util {

IProxyTimer::IProxyTimer(QObject *parent)
    : QObject(parent)
{ }

IProxyTimer::~IProxyTimer() = default;

} // namespace Util
