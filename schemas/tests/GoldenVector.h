#pragma once

#include <gtest/gtest.h>

#include <ostream>

// One parse-and-write case, run through the generated descriptor pool and message factory:
// the bytes are parsed partially into a new message of the named type, which must print as
// the short debug text (unknown fields included), write back the output bytes and report
// the initialised flag. A full parse must succeed exactly when the message is initialised.
struct GoldenVector
{
    const char *name;        // test name: letters, digits and underscores
    const char *typeName;    // full schema name, e.g. "protobuf.sport.GoalData"
    const char *input;       // spaced hex
    const char *debugText;   // ShortDebugString() of the parsed message
    const char *output;      // spaced hex of the partial serialisation
    bool initialized;
};

inline std::ostream &operator<<(std::ostream &os, const GoldenVector &v)
{
    return os << v.typeName << " <- " << v.input;
}

// Input that must make a parse fail. The fields read before the fault stay, so the debug
// text starts with them; the field being read at the fault may hold anything.
struct MalformedVector
{
    const char *name;
    const char *typeName;
    const char *input;
    const char *readSoFar;   // prefix of ShortDebugString() after the failed parse
};

inline std::ostream &operator<<(std::ostream &os, const MalformedVector &v)
{
    return os << v.typeName << " <- " << v.input;
}

class GoldenVectorTest : public ::testing::TestWithParam<GoldenVector>
{
};

class MalformedVectorTest : public ::testing::TestWithParam<MalformedVector>
{
};

template<typename Vector>
std::string vectorName(const ::testing::TestParamInfo<Vector> &info)
{
    return info.param.name;
}
