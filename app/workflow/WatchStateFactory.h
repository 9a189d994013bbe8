#pragma once

#include "IWatchStateFactory.h"
#include "hearth_export.h"

struct QMetaObject;

// The watch machine's production states: each row's class made with the handler's shares.
class HEARTH_EXPORT WatchStateFactory : public IWatchStateFactory
{
public:
    QAbstractState *createState(const WatchStateTable::StateRow &row, const WatchStateShares &shares) const override;

    // The class a row is made of, for checks against its signals and slots.
    static const QMetaObject *metaObjectOf(WatchStateTable::StateClass cls);
};
