#pragma once

// A step client of one run of the program in its test mode, over the step port: each step by
// its text, matched and invoked as cucumber's wire client does.

#include "ProgramRun.h"
#include "RawWireClient.h"
#include "TestWait.h"

#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

class ProgramSteps
{
public:
    static constexpr unsigned short kStepPort = 3902;

    // Connects once the program listens, within the bound.
    explicit ProgramSteps(TestSupport::ProgramRun &run)
    {
        int fd = -1;
        // A program that never listens leaves no connection, which the caller sees.
        (void)QTest::qWaitFor([&] { return (fd = StepWireTest::connectTo(kStepPort)) >= 0 || !run.running(); },
            TestSupport::waitBound());
        if (fd >= 0)
            m_client = std::make_unique<StepWireTest::RawClient>(fd);
    }

    bool connected() const { return m_client != nullptr; }

    bool begin()
    {
        return m_client && m_client->write("[\"begin_scenario\"]\n") && m_client->readLine() == "[\"success\"]";
    }

    // The id of the step whose pattern matches `text`; empty when none does.
    std::string match(const std::string &text)
    {
        if (!m_client || !m_client->write("[\"step_matches\",{\"name_to_match\":\"" + text + "\"}]\n"))
            return std::string();
        const QRegularExpressionMatch id
            = QRegularExpression(QStringLiteral("\"id\":\"([0-9]+)\"")).match(QString::fromStdString(m_client->readLine()));
        return id.hasMatch() ? id.captured(1).toStdString() : std::string();
    }

    // Asks for the matched step `id` with the values its pattern captures, and leaves its
    // answer unread: the program runs the steps asked for one after another.
    bool post(const std::string &id, const std::vector<std::string> &args)
    {
        std::string values;
        for (const std::string &arg : args)
            values += (values.empty() ? "\"" : ",\"") + arg + "\"";
        return !id.empty() && m_client && m_client->write("[\"invoke\",{\"id\":\"" + id + "\",\"args\":[" + values + "]}]\n");
    }

    // One step by its text, run to its answer.
    bool run(const std::string &text, const std::vector<std::string> &args)
    {
        return post(match(text), args) && m_client->readLine() == "[\"success\"]";
    }

    // The program's event loop turns only within a step.
    bool runFor(int ms) { return run("the application runs for " + std::to_string(ms) + " milliseconds", { std::to_string(ms) }); }

private:
    std::unique_ptr<StepWireTest::RawClient> m_client;
};
