/*
 * Pins down the settings schema in two ways: by walking its descriptors and by sending built
 * messages through their wire form. The descriptor tests get their types from settingsMessages and
 * hold names, numbers, defaults and enum values against tables kept in each test, so a schema
 * change has to be matched there. The wire tests build payloads, several of them from
 * sampleSettings, and read them back through a second class that sees the same field as plain
 * bytes. No test leaves state behind for another, so they can run in any order.
 */
#include "SchemaTestSupport.h"

#include "basicmessage.pb.h"
#include "httpmessage.pb.h"
#include "settingsprotobufs.pb.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace SchemaTestSupport;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using protobuf::http::HttpMessage;
using protobuf::http::HttpMessageContentsAsBytes;
using protobuf::http::settings::SettingsV1;
using protobuf::http::settings::SettingsV1ContentsAsBytes;
using protobuf::http::settings::SettingsV1Message;

namespace {

// The size test has to come first. With "ts" and the suffix "_ts" the subtraction 2 - 3 would wrap
// to a huge unsigned position, and compare throws std::out_of_range for a position past the end.
bool endsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Encodes a number as a protobuf varint: seven bits per byte, lowest group first, with the top bit
// set on each byte but the last. For 816 (field 102 shifted left by 3) the loop pushes B0 and
// leaves 6, giving "B0 06". Zero skips the loop and still yields one byte, 00.
std::string varint(uint32_t value)
{
    std::string bytes;
    // The cast keeps the low eight bits, so or-ing in 0x80 marks the byte as continued, and the
    // higher bits lost here are picked up after the shift by 7.
    for (; value >= 0x80; value >>= 7)
        bytes.push_back(static_cast<char>(value | 0x80));
    bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Returns SettingsV1 first and then its directly nested types, without going deeper or touching
// other top-level types of the schema file. The descriptors belong to the generated pool, so
// callers must not delete them.
std::vector<const Descriptor *> settingsMessages()
{
    std::vector<const Descriptor *> messages;
    const Descriptor *document = SettingsV1::descriptor();
    messages.push_back(document);
    for (int i = 0; i < document->nested_type_count(); ++i)
        messages.push_back(document->nested_type(i));
    return messages;
}

// Builds the payload shared by the response and stream tests. Each call gives a new object with
// the same contents, which lets a test call it again for the expected value instead of keeping a
// copy.
SettingsV1 sampleSettings()
{
    SettingsV1 settings;
    settings.mutable_userprofile()->set_gender(protobuf::sport::GENDER_MALE);
    auto *birth = settings.mutable_userprofile()->mutable_dateofbirth();
    birth->set_year(1970);
    birth->set_month(protobuf::sport::MONTH_OF_YEAR_JANUARY);
    birth->set_day(1);
    // Both numbers equal the declared defaults (10 and 0), but an explicitly set optional field is
    // present and is therefore written. The sample thus covers values that a reader could not tell
    // from unset ones by value alone.
    settings.mutable_system()->set_maxwebpacelingfile(10);
    settings.mutable_system()->set_maxwebpacelingfile_ts(0);
    settings.mutable_sensors()->set_internalexternalheartrate(
        SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_TYPE_INTERNAL_ON);
    auto *activity = settings.mutable_activities()->add_activity();
    activity->set_type(protobuf::workout::WORKOUT_TYPE_CYCLING);
    activity->mutable_trainingtarget()->set_currenttrainingtype(SettingsV1::TRAINING_MODE_TYPE_ZONES);
    return settings;
}

} // namespace

// Walks the message types with an explicit stack, so types nested at any depth are counted.
// SettingsV1 and its 18 direct children make 19 of the 24; the other five lie beside it or deeper.
// Adding a message or an enum to the schema means changing these totals.
TEST(SettingsDocument, fileHoldsExactlyTwentyFourMessageTypes)
{
    const auto *file = SettingsV1::descriptor()->file();
    int count = 0;
    std::vector<const Descriptor *> pending;
    for (int i = 0; i < file->message_type_count(); ++i)
        pending.push_back(file->message_type(i));
    // Taking from the back visits the types in a mixed order, which does not matter because only
    // the total is compared.
    while (!pending.empty()) {
        const Descriptor *type = pending.back();
        pending.pop_back();
        ++count;
        for (int i = 0; i < type->nested_type_count(); ++i)
            pending.push_back(type->nested_type(i));
    }
    EXPECT_EQ(count, 24);
    EXPECT_EQ(SettingsV1::descriptor()->nested_type_count(), 18);
    EXPECT_EQ(SettingsV1::descriptor()->enum_type_count(), 14);
}

// The vectors are compared element by element, so a reordered import fails just as a missing or
// additional one does.
TEST(SettingsDocument, importsItsFiveFilesInOrder)
{
    const auto *file = SettingsV1::descriptor()->file();
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i)
        imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, (std::vector<std::string>{"sportcommon.proto", "workoutcommon.proto", "httpmessage.proto",
                                                 "httptypes.proto", "basicmessage.proto"}));
}

// A stamp is a field whose name ends in "_ts". The rule checked is name + "_ts" at number + 100:
// maxWebPacelingFile is field 10, so its stamp must be field 110 and must be declared directly
// after it.
TEST(SettingsDocument, everyStampIsAFixed32AtItsValuePlusOneHundredDeclaredRightAfterIt)
{
    // Stamps that serve a one-of or a whole record instead of the field before them.
    const std::map<std::string, int> standalone = {
        {"protobuf.http.settings.SettingsV1.Sensors.heart_rate_sensor_ts", 101},
        {"protobuf.http.settings.SettingsV1.Sensors.cadence_sensor_ts", 103},
        {"protobuf.http.settings.SettingsV1.ActivityDimension.activity_dimension_ts", 100},
        {"protobuf.http.settings.SettingsV1.Activities.current_activity_type_ts", 102},
    };
    int stamps = 0;
    for (const Descriptor *type : settingsMessages()) {
        // Descriptor::field indexes by declaration order, not by number, which is what makes i - 1
        // the field written just before the stamp in the schema.
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor *field = type->field(i);
            if (!endsWith(field->name(), "_ts"))
                continue;
            ++stamps;
            EXPECT_EQ(field->type(), FieldDescriptor::TYPE_FIXED32) << field->full_name();
            EXPECT_EQ(field->label(), FieldDescriptor::LABEL_OPTIONAL) << field->full_name();
            // default_value_uint32 also returns 0 when nothing is declared, so the declaration
            // itself needs its own check.
            EXPECT_TRUE(field->has_default_value()) << field->full_name();
            EXPECT_EQ(field->default_value_uint32(), 0u) << field->full_name();
            // Stamps in the table have no value field to be measured against, so only their number
            // is compared and the neighbour checks are skipped.
            const auto exception = standalone.find(field->full_name());
            if (exception != standalone.end()) {
                EXPECT_EQ(field->number(), exception->second) << field->full_name();
                continue;
            }
            // An assertion rather than an expectation, because field(i - 1) would be out of range
            // if a stamp were the first field of its type.
            ASSERT_GT(i, 0) << field->full_name();
            const FieldDescriptor *value = type->field(i - 1);
            EXPECT_EQ(field->name(), value->name() + "_ts") << field->full_name();
            EXPECT_EQ(field->number(), value->number() + 100) << field->full_name();
        }
    }
    // The sum is 40 and includes the four standalone stamps, which are counted before the table
    // lookup. It also keeps the test from passing when the loop matches no field at all.
    EXPECT_EQ(stamps, 5 + 5 + 7 + 19 + 4);
}

// Checks the pairing from the value side, in both directions: a value that lacks its stamp fails,
// and so does a stamp on a value that is meant to have none.
TEST(SettingsDocument, onlyTheNamedValuesGoWithoutAStamp)
{
    const std::set<std::string> stamped = {"UserProfile", "ActivityScoreProfile", "System", "TrainingTarget"};
    const std::set<std::string> unstamped = {
        "protobuf.http.settings.SettingsV1.UserProfile.weightInG",
        "protobuf.http.settings.SettingsV1.UserProfile.activityScoreProfile",
        "protobuf.http.settings.SettingsV1.TrainingTarget.goalTarget",
    };
    for (const Descriptor *type : settingsMessages()) {
        // All names are gathered before the second loop because a stamp follows its value, so it
        // would not yet be known when the value is looked at.
        std::set<std::string> names;
        for (int i = 0; i < type->field_count(); ++i)
            names.insert(type->field(i)->name());
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor *field = type->field(i);
            if (endsWith(field->name(), "_ts"))
                continue;
            const bool hasStamp = names.count(field->name() + "_ts") > 0;
            // In the four stamped types each value needs a stamp unless listed above, so
            // System.maxWebPacelingFile must have one while UserProfile.weightInG must not. In the
            // remaining types no value may have one.
            const bool wanted = stamped.count(type->name()) > 0 && unstamped.count(field->full_name()) == 0;
            EXPECT_EQ(hasStamp, wanted) << field->full_name();
        }
    }
}

// Keeps two questions apart: whether the schema declares a default, and what value an unset field
// reads as. A field without a declaration still reads as zero, so the second check alone would not
// notice a dropped default.
TEST(SettingsDocument, maxWebPacelingFileIsTheOnlyNonZeroDefault)
{
    // Scalars that declare no default; every other scalar declares zero, false or the zero value.
    const std::set<std::string> withoutDefault = {
        "Range.start", "Range.end", "SimpleInterval.distance", "SimpleInterval.duration",
        "SimpleIntervalTarget.sets", "Zone.index", "Paceling.index", "System.wrist_side",
        "System.display_clock_mode", "Sensors.externalHeartRate", "Sensors.internalExternalHeartRate",
        "Sensors.externalCadence", "Sensors.internalExternalCadence", "ActivityDimension.value",
        "Activity.type", "Activities.currentType",
    };
    for (const Descriptor *type : settingsMessages()) {
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor *field = type->field(i);
            // Repeated and message fields cannot declare a default in protobuf, so they leave
            // before the scalar checks.
            if (field->is_repeated() || field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                EXPECT_FALSE(field->has_default_value()) << field->full_name();
                continue;
            }
            const std::string name = type->name() + "." + field->name();
            EXPECT_EQ(field->has_default_value(), withoutDefault.count(name) == 0) << field->full_name();
            if (name == "System.maxWebPacelingFile") {
                EXPECT_EQ(field->default_value_int32(), 10);
                continue;
            }
            // The switch is on the C++ type, which groups several wire types: the fixed32 stamps
            // arrive in the CPPTYPE_UINT32 case.
            switch (field->cpp_type()) {
            // For an enum field without a declared default this returns the first declared value,
            // so the check then also demands that the first value has number 0.
            case FieldDescriptor::CPPTYPE_ENUM:
                EXPECT_EQ(field->default_value_enum()->number(), 0) << field->full_name();
                break;
            case FieldDescriptor::CPPTYPE_BOOL:
                EXPECT_FALSE(field->default_value_bool()) << field->full_name();
                break;
            case FieldDescriptor::CPPTYPE_INT32:
                EXPECT_EQ(field->default_value_int32(), 0) << field->full_name();
                break;
            case FieldDescriptor::CPPTYPE_UINT32:
                EXPECT_EQ(field->default_value_uint32(), 0u) << field->full_name();
                break;
            // String, floating point and 64-bit fields end up here, so adding one to the document
            // fails until it gets its own case.
            default:
                ADD_FAILURE() << "unexpected scalar " << field->full_name();
            }
        }
    }
}

// Reading through system() or activities() while they are unset returns default instances and
// marks nothing as present. That is why the document still serializes to nothing after all the
// reads.
TEST(SettingsDocument, emptyDocumentReadsDefaultsAndWritesNoBytes)
{
    SettingsV1 settings;
    ASSERT_TRUE(settings.ParseFromString(std::string()));
    EXPECT_FALSE(settings.has_system());
    EXPECT_EQ(settings.system().maxwebpacelingfile(), 10);
    EXPECT_FALSE(settings.system().step_counting_enabled());
    EXPECT_EQ(settings.system().wrist_side(), SettingsV1::WRIST_SIDE_TYPE_UNKNOWN);
    EXPECT_EQ(settings.system().distanceinputtype(), protobuf::sport::UNIT_TYPE_UNKNOWN);
    EXPECT_EQ(settings.activities().currenttype(), protobuf::workout::WORKOUT_TYPE_RUNNING);
    EXPECT_EQ(settings.SerializeAsString(), std::string());

    SettingsV1::System system;
    system.set_maxwebpacelingfile(3);
    // Clear goes back to the declared default, so the value changes from 3 to 10 and not to 0.
    system.Clear();
    EXPECT_EQ(system.maxwebpacelingfile(), 10);
    // This 10 is the field number, which happens to equal the default checked above.
    EXPECT_EQ(SettingsV1::System::kMaxWebPacelingFileFieldNumber, 10);
    EXPECT_EQ(SettingsV1::Activities::kCurrentActivityTypeTsFieldNumber, 102);
}

// Cadence is set first so that the later heart rate changes could disturb it if the two one-ofs
// were not independent.
TEST(SettingsDocument, settingOneSensorMemberReplacesTheOtherAndLeavesCadenceAlone)
{
    SettingsV1::Sensors sensors;
    sensors.set_externalcadence(SettingsV1::EXTERNAL_CADENCE_TYPE_ON);
    sensors.set_externalheartrate(SettingsV1::EXTERNAL_HEART_RATE_TYPE_ON);
    sensors.set_internalexternalheartrate(SettingsV1::INTERNAL_EXTERNAL_HEART_RATE_TYPE_BOTH_ON);
    EXPECT_EQ(sensors.heartrate_case(), SettingsV1::Sensors::kInternalExternalHeartRate);
    EXPECT_FALSE(sensors.has_externalheartrate());
    EXPECT_EQ(sensors.cadence_case(), SettingsV1::Sensors::kExternalCadence);
    // Clears whichever member is set, so the caller need not know that it is the internal/external
    // one.
    sensors.clear_heartrate();
    EXPECT_EQ(sensors.heartrate_case(), SettingsV1::Sensors::HEARTRATE_NOT_SET);
    EXPECT_EQ(sensors.cadence_case(), SettingsV1::Sensors::kExternalCadence);
}

// A reading of 0 does not show that an index was given; only dimension_case tells an empty zone
// apart.
TEST(SettingsDocument, zoneWithoutDimensionReportsNoMemberAndReadsIndexZero)
{
    SettingsV1::Zone zone;
    EXPECT_EQ(zone.dimension_case(), SettingsV1::Zone::DIMENSION_NOT_SET);
    EXPECT_EQ(zone.index(), 0);
}

// 14 enums less the three without a placeholder leave the 11 expected at the end. The placeholder
// must be declared last, and the number after the last ordinary value must stay undeclared.
TEST(SettingsDocument, everyEnumOfTheTargetsAndSensorsAcceptsTheFakeHighNumber)
{
    const std::set<std::string> withoutPlaceholder = {"Version", "WristSideType", "DisplayClockMode"};
    const Descriptor *document = SettingsV1::descriptor();
    int checked = 0;
    for (int i = 0; i < document->enum_type_count(); ++i) {
        const auto *type = document->enum_type(i);
        const bool placeholder = withoutPlaceholder.count(type->name()) == 0;
        EXPECT_EQ(type->FindValueByNumber(32767) != nullptr, placeholder) << type->full_name();
        if (placeholder) {
            EXPECT_TRUE(endsWith(type->value(type->value_count() - 1)->name(), "FAKE_HIGH_NUMBER"))
                << type->full_name();
            // The entry before the placeholder. If it had number 4, then 5 must not be found,
            // which shows a gap up to 32767.
            const int lastOrdinary = type->value(type->value_count() - 2)->number();
            EXPECT_EQ(type->FindValueByNumber(lastOrdinary + 1), nullptr) << type->full_name();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 11);

    // Every enum field of the document takes 32767 as a set value when it arrives on the wire.
    for (const Descriptor *type : settingsMessages()) {
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor *field = type->field(i);
            // Enums imported from other schema files are covered too, and a field is skipped when
            // its enum does not declare 32767.
            if (field->type() != FieldDescriptor::TYPE_ENUM
                || !field->enum_type()->FindValueByNumber(32767))
                continue;
            auto message = newMessage(type->full_name());
            // The shift leaves wire type 0, varint, in the low three bits. FF FF 01 decodes as 127
            // + 127 * 128 + 1 * 16384 = 32767, so field 1 would arrive as 08 FF FF 01.
            const std::string wire = varint(static_cast<uint32_t>(field->number()) << 3) + fromHex("FF FF 01");
            ASSERT_TRUE(message->ParseFromString(wire)) << field->full_name();
            // Parsing alone proves little: an undeclared enum number is also accepted but goes to
            // the unknown fields, leaving HasField false.
            EXPECT_TRUE(message->GetReflection()->HasField(*message, field)) << field->full_name();
        }
    }
}

// A sub-message and a bytes field have the same wire form, a tag, a length and the contents. Two
// extensions with one number can therefore read each other's output, one typed and one raw.
TEST(SettingsDocument, responsePayloadAndItsBytesTwinCarryTheSameBytesBothWays)
{
    const SettingsV1 settings = sampleSettings();

    HttpMessage::Response typed;
    typed.set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    typed.set_type(HttpMessage::HTTP_MSG_BODY_V1_SETTINGS);
    *typed.MutableExtension(SettingsV1::response) = settings;
    const std::string typedWire = typed.SerializeAsString();

    HttpMessageContentsAsBytes::Response raw;
    ASSERT_TRUE(raw.ParseFromString(typedWire));
    EXPECT_EQ(raw.GetExtension(SettingsV1ContentsAsBytes::response), settings.SerializeAsString());

    HttpMessageContentsAsBytes::Response built;
    built.set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    built.set_type(HttpMessage::HTTP_MSG_BODY_V1_SETTINGS);
    built.SetExtension(SettingsV1ContentsAsBytes::response, settings.SerializeAsString());
    const std::string rawWire = built.SerializeAsString();
    // Holds only if both extensions use the same number and both envelopes write status and type
    // alike.
    EXPECT_EQ(rawWire, typedWire);

    HttpMessage::Response back;
    ASSERT_TRUE(back.ParseFromString(rawWire));
    // Generated messages have no operator==, so their serialized bytes are compared.
    EXPECT_EQ(back.GetExtension(SettingsV1::response).SerializeAsString(), settings.SerializeAsString());
}

// The tail reads D2 3E = 8018 = 1002 * 8 + 2, so extension 1002, length-delimited; 04 is its
// length; 12 02 opens field 2, system, with two bytes; 08 01 sets field 1 to true.
TEST(SettingsDocument, requestPayloadTravelsUnderTheSameNumber)
{
    HttpMessage::Request request;
    request.set_method(HttpMessage::HTTP_METHOD_PUT);
    request.set_url("/api/1/settings");
    request.MutableExtension(SettingsV1::request)->mutable_system()->set_seenlicense(true);
    const std::string wire = request.SerializeAsString();
    // Seven bytes are two of tag, one of length and four of payload. The extension can be taken
    // from the end because it is written after the method and the URL.
    EXPECT_EQ(toHex(wire.substr(wire.size() - 7)), "D2 3E 04 12 02 08 01");

    HttpMessageContentsAsBytes::Request raw;
    ASSERT_TRUE(raw.ParseFromString(wire));
    // The raw twin returns the payload alone, without the three bytes of tag and length.
    EXPECT_EQ(toHex(raw.GetExtension(SettingsV1ContentsAsBytes::request)), "12 02 08 01");
}

// Both payloads hold a system sub-message with a different field set. Merging goes down into the
// extension field by field, so seenLicense survives although the second request never set it.
TEST(SettingsDocument, mergingRequestsMergesTheirSettingsPayloads)
{
    HttpMessage::Request first;
    first.MutableExtension(SettingsV1::request)->mutable_system()->set_seenlicense(true);
    HttpMessage::Request second;
    second.MutableExtension(SettingsV1::request)->mutable_system()->set_language(
        protobuf::http::HttpTypes::LANGUAGE_FI_FI);
    first.MergeFrom(second);
    const auto &system = first.GetExtension(SettingsV1::request).system();
    EXPECT_TRUE(system.seenlicense());
    EXPECT_EQ(system.language(), protobuf::http::HttpTypes::LANGUAGE_FI_FI);
}

// BasicMessage has the same framing but keeps the contents as bytes, so it can carry a settings
// stream without knowing its type. The resync packet is wrapper 0 and the settings are wrapper 1.
TEST(SettingsDocument, settingsStreamParsesAsTheEnvelopeAndBack)
{
    SettingsV1Message stream;
    auto *resync = stream.add_wrapper()->mutable_re_sync_packet();
    resync->set_re_sync_word(0x1234DAEB);
    // Shifts bind tighter than the or, so the value is 0x00050100.
    resync->set_message_type_version(5u << 16 | 1u << 8);
    *stream.add_wrapper()->mutable_packet()->mutable_contents() = sampleSettings();
    const std::string wire = stream.SerializeAsString();

    protobuf::sport::BasicMessage generic;
    ASSERT_TRUE(generic.ParseFromString(wire));
    // Has to stop the test on a wrong count, since wrapper(1) below needs a second entry.
    ASSERT_EQ(generic.wrapper_size(), 2);
    EXPECT_EQ(generic.wrapper(1).packet().contents(), sampleSettings().SerializeAsString());
    EXPECT_EQ(generic.SerializeAsString(), wire);

    SettingsV1Message back;
    ASSERT_TRUE(back.ParseFromString(generic.SerializeAsString()));
    EXPECT_EQ(back.wrapper(1).packet().contents().userprofile().dateofbirth().year(), 1970u);
}

// FILE_VERSION and FILE_VERSION_ONE are aliases of one number. Turning the number into text gives
// the name declared first, while parsing accepts either name, so swapping the two declarations
// would change the printed name only.
TEST(SettingsDocument, versionOneIsNamedByItsFirstDeclaredName)
{
    using namespace protobuf::http::settings;
    EXPECT_EQ(FileVersion_Name(FILE_VERSION), "FILE_VERSION_ONE");
    FileVersion parsed;
    ASSERT_TRUE(FileVersion_Parse("FILE_VERSION", &parsed));
    EXPECT_EQ(parsed, FILE_VERSION_ONE);
    EXPECT_EQ(SettingsV1::Version_descriptor()->value_count(), 1);
    EXPECT_EQ(SettingsV1::VERSION, 1);
}
