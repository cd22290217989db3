// A stand-in mixer whose devices, lines and controls a test lays out (for
// example a recording line with a selector control, which no ALSA device on
// the test machine has). Values persist across opens. Tests only.
#pragma once
#include <vector>

#include "MixerBackend.h"

namespace snd {

// A device's id is its index in `devices`, both for Open and for Find.
class FakeMixer final : public IMixerSystem {
public:
    struct Control {
        MixerControl control;
        std::vector<MixerItem> items;  // selectors
        // One value per channel, or one per item for a selector; reads pad or trim to that count.
        std::vector<int32_t> values;   // one per channel or item
        bool listFails = false;
        bool readFails = false;
        bool writeFails = false;
        int writes = 0;
    };
    struct Line {
        MixerLine line;
        std::vector<Control> controls;
        // Only a destination's sources are searched; a source line's own sources never are.
        std::vector<Line> sources;  // destinations only
    };
    struct Device {
        std::string name;
        bool openFails = false;
        std::vector<Line> destinations;
    };
    std::vector<Device> devices;
    // Only successful Opens are counted; `closes` counts destroyed handles.
    int opens = 0;
    int closes = 0;

    // A device with speakers (Master volume minimum..maximum) and a recording
    // line whose selector chooses microphone, desktop sound ("Stereo Mix")
    // or line in; each source has a mute and a stereo volume. Control IDs:
    // 1 Master, 2 selector, 10/11 microphone mute/volume, 20/21 desktop,
    // 30/31 line.
    static Device Typical(const std::string& name, int32_t minimum = 0, int32_t maximum = 0xFFFF) {
        Device d;
        d.name = name;
        Line speakers{MixerLine{1, kDstSpeakers, kTargetWaveOut, 2, 0, 1}, {}, {}};
        // Both Master values start at maximum.
        speakers.controls.push_back(Control{MixerControl{1, kControlVolume, 0, 0, minimum, maximum}, {}, {maximum, maximum}});
        Line rec{MixerLine{2, kDstWaveIn, kTargetWaveIn, 2, 3, 1}, {}, {}};
        // The selector holds one value per item, starting {0, 0, 1}, so only Line is set.
        rec.controls.push_back(Control{MixerControl{2, kControlMux, kControlUniform, 3, 0, 1},
                                       {{"Mic", kSrcMicrophone}, {"Stereo Mix", kSrcWaveOut}, {"Line", kSrcLine}},
                                       {0, 0, 1}});
        const std::pair<uint32_t, uint32_t> sources[] = {{kSrcMicrophone, 10}, {kSrcWaveOut, 20}, {kSrcLine, 30}};
        for (auto [type, id] : sources) {
            Line src{MixerLine{100 + id, type, 0, 2, 0, 2}, {}, {}};
            src.controls.push_back(Control{MixerControl{id, kControlMute, kControlUniform, 0, 0, 1}, {}, {1}});
            // Each source starts with mute at 1 and both volume values at 0, its volume range
            // fixed at 0..0xFFFF whatever `minimum` and `maximum` are.
            src.controls.push_back(Control{MixerControl{id + 1, kControlVolume, 0, 0, 0, 0xFFFF}, {}, {0, 0}});
            rec.sources.push_back(src);
        }
        // Speakers are destination 0 and the recording line destination 1; GetDestination indexes
        // this order.
        d.destinations = {speakers, rec};
        return d;
    }

    // Returns the first control with the id, searching each destination's own controls before its
    // sources', in destination order. `device` must be an index into `devices`.
    Control* Find(uint32_t device, uint32_t controlId) {
        for (Line& dst : devices[device].destinations) {
            for (Control& c : dst.controls)
                if (c.control.id == controlId) return &c;
            for (Line& src : dst.sources)
                for (Control& c : src.controls)
                    if (c.control.id == controlId) return &c;
        }
        return nullptr;
    }

    uint32_t DeviceCount() override { return uint32_t(devices.size()); }
    std::unique_ptr<IMixerDevice> Open(uint32_t id) override {
        if (id >= devices.size() || devices[id].openFails) return nullptr;
        ++opens;
        return std::make_unique<Opened>(*this, id);
    }

private:
    // A handle keeps the mixer and an index, not a copy, so each call reads `devices` as it is
    // now: changes a test makes after Open show at once, and written values remain for later
    // opens.
    class Opened final : public IMixerDevice {
    public:
        Opened(FakeMixer& o, uint32_t id) : o_(o), id_(id) {}
        // A handle has no close call of its own; destroying it is what `closes` counts.
        ~Opened() override { ++o_.closes; }
        std::string ProductName() override { return Dev().name; }
        uint32_t DestinationCount() override { return uint32_t(Dev().destinations.size()); }
        bool GetDestination(uint32_t index, MixerLine& line) override {
            if (index >= Dev().destinations.size()) return false;
            line = Dev().destinations[index].line;
            return true;
        }
        bool GetSource(uint32_t destination, uint32_t index, MixerLine& line) override {
            if (destination >= Dev().destinations.size() || index >= Dev().destinations[destination].sources.size())
                return false;
            line = Dev().destinations[destination].sources[index].line;
            return true;
        }
        bool GetLineOfType(uint32_t type, MixerLine& line) override {
            for (Line& d : Dev().destinations) {
                // The first line of the type wins, a destination before its sources.
                if (d.line.componentType == type) return (line = d.line, true);
                for (Line& s : d.sources)
                    if (s.line.componentType == type) return (line = s.line, true);
            }
            return false;
        }
        bool GetControls(uint32_t lineId, std::vector<MixerControl>& controls) override {
            controls.clear();
            Line* l = LineOf(lineId);
            if (!l) return false;
            for (Control& c : l->controls) controls.push_back(c.control);
            return true;
        }
        bool GetListText(const MixerControl& control, std::vector<MixerItem>& items) override {
            Control* c = o_.Find(id_, control.id);
            if (!c || c->listFails) return false;
            items = c->items;
            return true;
        }
        bool GetValues(const MixerControl& control, uint32_t channels, std::vector<int32_t>& values) override {
            Control* c = o_.Find(id_, control.id);
            if (!c || c->readFails) return false;
            values = c->values;
            // Pads with 0 or drops the rest: a volume stored as {5} and read for 2 channels gives
            // {5, 0}.
            values.resize(IsSelector(control) ? control.items : channels, 0);
            return true;
        }
        bool SetValues(const MixerControl& control, uint32_t channels, const std::vector<int32_t>& values) override {
            Control* c = o_.Find(id_, control.id);
            if (!c || c->writeFails) return false;
            // Stores exactly the first items (selector) or channels values, so `values` must hold
            // at least that many; the stored count then follows the last write.
            c->values.assign(values.begin(), values.begin() + (IsSelector(control) ? control.items : channels));
            // Only successful writes are counted.
            ++c->writes;
            return true;
        }

    private:
        // Mux and mixer controls hold one value per item, every other type one per channel.
        static bool IsSelector(const MixerControl& c) { return c.type == kControlMux || c.type == kControlMixer; }
        Device& Dev() { return o_.devices[id_]; }
        // Finds a line by id among the destinations and their sources, first match first.
        Line* LineOf(uint32_t lineId) {
            for (Line& d : Dev().destinations) {
                if (d.line.id == lineId) return &d;
                for (Line& s : d.sources)
                    if (s.line.id == lineId) return &s;
            }
            return nullptr;
        }
        FakeMixer& o_;
        uint32_t id_;
    };
};

}  // namespace snd
