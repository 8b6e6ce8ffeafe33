/*
 * Runs the MIDI controller against a fake device manager whose `change()` plugs endpoints in and
 * out and whose `send()` plays commands from a source. The tests follow one path: endpoints become
 * named devices, devices become connections, and commands from a connection reach the responders
 * registered with the shared application. Connections are counted in the fake manager, devices in
 * the controller, so a duplicate or leftover connection shows even where the device list looks
 * right.
 */
#include <gtest/gtest.h>

#include "HVXFakeMIDIDeviceManager.h"
#include "Harmovexia/editor/piano/HVXAppMIDIController.h"
#include "platform/midi/HVXMIDIResponder.h"

namespace {

// Without their last words both names are "Foo", which is what makes the two endpoints one device.
const HVXMIDIEndpoint fooInput{1, QStringLiteral("Foo Input"), {}};
const HVXMIDIEndpoint fooOutput{2, QStringLiteral("Foo Output"), {}};

// Counts every command the shared application delivers. It is registered for exactly its own
// lifetime, because the application object outlives the test and would otherwise keep a pointer to
// a destroyed responder.
class CountingResponder : public HVXMIDIResponder {
public:
    CountingResponder() { HVXMIDIApplication::shared().registerMIDIResponder(this); }
    ~CountingResponder() override { HVXMIDIApplication::shared().unregisterMIDIResponder(this); }
    QString MIDIIdentifier() const override { return QStringLiteral("counter"); }
    bool respondsToMIDICommand(const HVXMIDICommand&) const override { return true; }
    void handleMIDICommand(const HVXMIDICommand&) override { ++count; }
    int count = 0;
};

// The velocity must not be zero, since MIDI reads a note-on with velocity 0 as a note-off.
HVXMIDICommand noteOn(int note) {
    HVXMIDICommand command = HVXMIDICommand::commandForCommandType(HVXMIDINoteOnCommandType);
    command.setNote(note);
    command.setVelocity(100);
    return command;
}

// The endpoints are present before the controller exists, so it gets no change announcement for
// them and has to read the manager's lists while it is constructed.
TEST(HVXAppMIDIController, PairsInputAndOutputIntoOneDevice) {
    HVXFakeMIDIDeviceManager manager;
    manager.change({fooInput}, {fooOutput});
    HVXAppMIDIController controller(manager);
    ASSERT_EQ(controller.availableDevices().size(), 1u);
    const HVXMIDIDeviceRef device = controller.availableDevices().front();
    EXPECT_EQ(device->name(), QStringLiteral("Foo"));
    EXPECT_EQ(device->sources(), std::vector{fooInput});
    EXPECT_EQ(device->destinations(), std::vector{fooOutput});
}

// The name is split at runs of whitespace, its last word is dropped whatever it says, and the rest
// is joined by single spaces: "My  Big\tKeyboard Out" gives "My Big Keyboard". A single word
// therefore leaves an empty name. The description is used when the name is empty, as "Bar Port"
// gives "Bar".
TEST(HVXAppMIDIController, DeviceNamesFromVirtualEndpoints) {
    const struct {
        QString name;
        QString description;
        QString expected;
    } rows[] = {
        {"Foo Input", "", "Foo"},
        {"My  Big\tKeyboard Out", "", "My Big Keyboard"},
        {"Single", "", ""},
        {"", "", ""},
        {"", "Bar Port", "Bar"},
        {QString(1000, QLatin1Char('x')) + " In", "", QString(1000, QLatin1Char('x'))},
        {QString::fromUtf8("\xff\xfe Input"), "", QString::fromUtf8("\xff\xfe")},
    };
    // The trace is cut to 40 characters so that the 1000-character row doesn't flood a failure
    // message.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name.left(40).toStdString());
        EXPECT_EQ(
            HVXAppMIDIController::deviceNameFromVirtualEndpoint({9, row.name, row.description}),
            row.expected);
    }
}

TEST(HVXAppMIDIController, OneWordNamesPairAndLoneEndpointsStandAlone) {
    HVXFakeMIDIDeviceManager manager;
    // "Alpha" and "Beta" both shorten to an empty name and so pair with each other, while "Synth"
    // finds no partner. Three endpoints thus make two devices.
    const HVXMIDIEndpoint loneDestination{5, QStringLiteral("Synth Out"), {}};
    manager.change({{3, QStringLiteral("Alpha"), {}}},
                   {{4, QStringLiteral("Beta"), {}}, loneDestination});
    HVXAppMIDIController controller(manager);
    ASSERT_EQ(controller.availableDevices().size(), 2u);
    EXPECT_EQ(controller.availableDevices()[0]->sources().size(), 1u);
    EXPECT_EQ(controller.availableDevices()[0]->destinations().size(), 1u);

    controller.applicationDidFinishLaunching();
    EXPECT_EQ(controller.connectedMIDIDevices().size(), 1u);  // the lone destination fails
}

TEST(HVXAppMIDIController, ConnectsAtLaunchDeliversCommandsAndForgetsUnpluggedSources) {
    HVXFakeMIDIDeviceManager manager;
    manager.change({fooInput}, {fooOutput});
    HVXAppMIDIController controller(manager);
    CountingResponder responder;
    controller.applicationDidFinishLaunching();
    ASSERT_EQ(controller.connectedMIDIDevices().size(), 1u);

    // Connecting the same source again, even through a rebuilt device, adds no connection.
    EXPECT_TRUE(controller.connectToDevice(controller.availableDevices().front(), nullptr));
    // Announces lists equal to the old ones. The connection made at launch has to survive this
    // without a second one beside it.
    manager.change({fooInput}, {fooOutput});
    EXPECT_EQ(manager.connections.size(), 1u);
    // Both commands travel in one delivery but are handled one by one. A doubled connection would
    // bring the count to 4.
    manager.send(fooInput, {noteOn(60), noteOn(64)});
    EXPECT_EQ(responder.count, 2);

    // The output stays plugged in, so a device named Foo can remain; the connection still has to
    // go because its source is gone.
    manager.change({}, {fooOutput});
    EXPECT_TRUE(controller.connectedMIDIDevices().empty());
    EXPECT_TRUE(manager.connections.empty());
}

// Launch is never signalled here: a change announcement alone is enough to connect a new source.
// The Traktor endpoint is passed over both when it arrives alone and when it is listed beside
// another.
TEST(HVXAppMIDIController, PluggedInEndpointsConnectExceptSkippedOnes) {
    HVXFakeMIDIDeviceManager manager;
    HVXAppMIDIController controller(manager);
    manager.change({{7, QStringLiteral("Traktor Virtual Input"), {}}}, {});
    EXPECT_TRUE(controller.connectedMIDIDevices().empty());

    manager.change({{7, QStringLiteral("Traktor Virtual Input"), {}}, fooInput}, {});
    EXPECT_EQ(controller.connectedMIDIDevices().size(), 1u);
    // The late output turns Foo from a lone source into a pair, and the source's existing
    // connection must be kept rather than doubled.
    manager.change({{7, QStringLiteral("Traktor Virtual Input"), {}}, fooInput}, {fooOutput});
    EXPECT_EQ(manager.connections.size(), 1u);
}

// A hardware device arrives complete, with its ports in an entity, so no pairing by name takes
// place. Of its two sources just the first is connected.
TEST(HVXAppMIDIController, HardwareDevicesConnectThroughTheirFirstSource) {
    HVXFakeMIDIDeviceManager manager;
    HVXAppMIDIController controller(manager);
    const HVXMIDIEndpoint first{10, QStringLiteral("Port 1"), {}};
    const HVXMIDIEndpoint second{11, QStringLiteral("Port 2"), {}};
    auto keyboard = std::make_shared<HVXMIDIDevice>(
        QStringLiteral("Keys"), std::vector{HVXMIDIEntity{{first, second}, {}}});
    manager.change({}, {}, {keyboard});
    ASSERT_EQ(manager.connections.size(), 1u);
    EXPECT_EQ(manager.connections.begin()->second.first, first);

    manager.change({}, {}, {});
    EXPECT_TRUE(controller.connectedMIDIDevices().empty());

    HVXError error;
    EXPECT_FALSE(controller.connectToDevice(nullptr, &error));
    EXPECT_EQ(error.code(), HVXMIDIMissingDeviceError);
    // Nothing is checked afterwards; the call with a null device simply has to return.
    controller.disconnectFromDevice(nullptr);
}

}  // namespace
