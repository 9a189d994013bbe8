#pragma once

#include "bedrock_export.h"

#include <QUrl>

// Hands a web address to the desktop's default handler.
class BEDROCK_EXPORT OpenUrl
{
public:
    // True when the desktop accepted the URL; a refusal is logged.
    static bool open(const QUrl &url);
};
