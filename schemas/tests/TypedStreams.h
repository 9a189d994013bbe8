#pragma once

// The full names of the watch's typed message streams: every parser of them under test, in the
// mutation test and the fuzz target. A new stream or payload joins here.
inline const char *const kTypedStreams[] = {
    "protobuf.sport.BasicMessage",
    "protobuf.sport.MessageTypes_FileVerInfo",
    "protobuf.http.HttpMessage",
    "protobuf.http.HttpMessageContentsAsBytes",
    "protobuf.http.FileVerInfo",
    "protobuf.http.ApiVersion",
    "protobuf.http.settings.SettingsV1",
    "protobuf.http.settings.SettingsV1Message",
    "protobuf.http.intervalpatterns.IntervalPatternsV1Message",
    "protobuf.filesystem.IntervalIndexV1Message",
    "protobuf.http.alarmsettings.AlarmSettingsV1",
    "protobuf.steps.StepMessage",
    "protobuf.golf.GolfMsg",
    "protobuf.trail.TrailMessage",
    "protobuf.football.FootballMessage",
    "protobuf.lifeq.LifeQMessage",
};
