#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>

#include "AlsaDevices.h"

namespace snd {

namespace {

constexpr uint32_t kSpeakersLine = 1;
constexpr uint32_t kRecordingLine = 2;
constexpr uint32_t kFirstSourceLine = 100;
constexpr uint32_t kMasterVolume = 1;
constexpr uint32_t kSelector = 2;
constexpr int32_t kVolumeMax = 0xFFFF;

// Maps 0..65535 onto min..max, rounding to nearest, after clamping. For a range of 0 to 31, the
// value 32768 gives (32768*31 + 32767)/65535 = 16.
long ToElement(int32_t v, long min, long max) {
    v = std::clamp<int32_t>(v, 0, kVolumeMax);
    return min + long((int64_t(v) * (max - min) + kVolumeMax / 2) / kVolumeMax);
}
// The inverse of ToElement, rounded to nearest; an empty or reversed range reads 0. The value 16
// in 0 to 31 gives (16*65535 + 15)/31 = 33825, so a value set and read back can differ from 32768.
int32_t FromElement(long v, long min, long max) {
    if (max <= min) return 0;
    return int32_t((int64_t(v - min) * kVolumeMax + (max - min) / 2) / (max - min));
}

class AlsaMixerDevice final : public IMixerDevice {
public:
    AlsaMixerDevice(snd_mixer_t* mixer, std::string name) : mixer_(mixer), name_(std::move(name)) {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) continue;
            std::string n = snd_mixer_selem_get_name(e);
            // An enumerated element that is a capture enum, or has "Source" in its name, is taken
            // as the selector (only the first such element) and is never also a source.
            if (snd_mixer_selem_is_enumerated(e) &&
                (snd_mixer_selem_is_enum_capture(e) || n.find("Source") != std::string::npos)) {
                if (!selector_) selector_ = e;
                continue;
            }
            // The first element named exactly "Master" with a playback volume becomes the
            // speakers' volume; that same element still becomes a source if it has capture
            // controls.
            if (!master_ && n == "Master" && snd_mixer_selem_has_playback_volume(e)) master_ = e;
            // Sources keep the mixer's element order, and that order fixes their line ids.
            if (snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e)) sources_.push_back(e);
        }
        // A device without a microphone element records through its one
        // generic capture element: that is its microphone.
        bool hasMic = std::any_of(sources_.begin(), sources_.end(), [](snd_mixer_elem_t* e) {
            return AlsaMixer::ComponentTypeOfName(snd_mixer_selem_get_name(e)) == kSrcMicrophone;
        });
        for (snd_mixer_elem_t* e : sources_) {
            std::string n = snd_mixer_selem_get_name(e);
            uint32_t type = AlsaMixer::ComponentTypeOfName(n);
            // Only an element named exactly "Capture" is retyped, and only when no source's name
            // gives a microphone type; several sources may still share one type.
            if (!hasMic && n == "Capture") type = kSrcMicrophone;
            sourceTypes_.push_back(type);
        }
    }
    // The device owns the mixer handle opened by AlsaMixer::Open and closes it here.
    ~AlsaMixerDevice() override { snd_mixer_close(mixer_); }

    std::string ProductName() override { return name_; }
    uint32_t DestinationCount() override { return 2; }

    bool GetDestination(uint32_t index, MixerLine& line) override {
        if (index == 0) {
            // Always reported with two channels, even when the card has no Master element; it then
            // has no controls.
            line = MixerLine{kSpeakersLine, kDstSpeakers, kTargetWaveOut, 2, 0, master_ ? 1u : 0u};
            return true;
        }
        if (index == 1) {
            // The recording side's controls, its sources' included: a card
            // that records without a selector still has something to set.
            line = MixerLine{kRecordingLine, kDstWaveIn, kTargetWaveIn, 2, uint32_t(sources_.size()),
                             (selector_ ? 1u : 0u) + uint32_t(sources_.size())};
            return true;
        }
        return false;
    }
    bool GetSource(uint32_t destination, uint32_t index, MixerLine& line) override {
        if (destination != 1 || index >= sources_.size()) return false;
        snd_mixer_elem_t* e = sources_[index];
        // One control each for a capture switch and a capture volume, so 0 to 2. A mono capture
        // element reports one channel, and any other element reports two.
        uint32_t controls = (snd_mixer_selem_has_capture_switch(e) ? 1 : 0) + (snd_mixer_selem_has_capture_volume(e) ? 1 : 0);
        line = MixerLine{kFirstSourceLine + index, sourceTypes_[index], 0, snd_mixer_selem_is_capture_mono(e) ? 1u : 2u,
                         0, controls};
        return true;
    }
    bool GetLineOfType(uint32_t componentType, MixerLine& line) override {
        if (componentType == kDstSpeakers) return GetDestination(0, line);
        if (componentType == kDstWaveIn) return GetDestination(1, line);
        for (uint32_t i = 0; i < sources_.size(); ++i)
            if (sourceTypes_[i] == componentType) return GetSource(1, i, line);
        return false;
    }
    bool GetControls(uint32_t lineId, std::vector<MixerControl>& controls) override {
        controls.clear();
        if (lineId == kSpeakersLine) {
            if (master_) controls.push_back(MixerControl{kMasterVolume, kControlVolume, 0, 0, 0, kVolumeMax});
            return true;
        }
        if (lineId == kRecordingLine) {
            if (selector_)
                controls.push_back(MixerControl{kSelector, kControlMux, kControlUniform,
                                                uint32_t(std::max(0, snd_mixer_selem_get_enum_items(selector_))), 0, 1});
            return true;
        }
        uint32_t i = lineId - kFirstSourceLine;
        if (lineId < kFirstSourceLine || i >= sources_.size()) return false;
        snd_mixer_elem_t* e = sources_[i];
        if (snd_mixer_selem_has_capture_switch(e))
            controls.push_back(MixerControl{lineId << 8 | 1, kControlMute, kControlUniform, 0, 0, 1});
        if (snd_mixer_selem_has_capture_volume(e))
            controls.push_back(MixerControl{lineId << 8 | 2, kControlVolume, 0, 0, 0, kVolumeMax});
        return true;
    }
    bool GetListText(const MixerControl& control, std::vector<MixerItem>& items) override {
        items.clear();
        if (control.id != kSelector || !selector_) return false;
        int n = snd_mixer_selem_get_enum_items(selector_);
        for (int i = 0; i < n; ++i) {
            char text[64] = {};
            // A failed item read fails the whole list and leaves the items read so far in `items`.
            if (snd_mixer_selem_get_enum_item_name(selector_, unsigned(i), sizeof text - 1, text) < 0) return false;
            items.push_back(MixerItem{text, AlsaMixer::ComponentTypeOfName(text)});
        }
        return true;
    }
    bool GetValues(const MixerControl& control, uint32_t channels, std::vector<int32_t>& values) override {
        values.clear();
        if (control.id == kSelector && selector_) {
            unsigned current = 0;
            // Only the front-left channel's choice is read. With 3 items and item 1 chosen, the
            // values are {0,1,0}; an index at or past control.items leaves all zeros.
            if (snd_mixer_selem_get_enum_item(selector_, SND_MIXER_SCHN_FRONT_LEFT, &current) < 0) return false;
            values.assign(control.items, 0);
            if (current < control.items) values[current] = 1;
            return true;
        }
        if (control.id == kMasterVolume && master_) {
            long min = 0, max = 0, v = 0;
            snd_mixer_selem_get_playback_volume_range(master_, &min, &max);
            // Channels past the second read the right channel again, and every channel of a mono
            // element reads mono.
            for (uint32_t c = 0; c < channels; ++c) {
                if (snd_mixer_selem_get_playback_volume(master_, Channel(master_, c, false), &v) < 0) return false;
                values.push_back(FromElement(v, min, max));
            }
            return true;
        }
        snd_mixer_elem_t* e = SourceOf(control);
        if (!e) return false;
        for (uint32_t c = 0; c < channels; ++c) {
            auto ch = Channel(e, c, true);
            // A switch that is on means the line captures, so it reads as mute 0. Any other
            // control type is read as a volume.
            if (control.type == kControlMute) {
                int on = 0;
                if (snd_mixer_selem_get_capture_switch(e, ch, &on) < 0) return false;
                values.push_back(on ? 0 : 1);
            } else {
                long min = 0, max = 0, v = 0;
                snd_mixer_selem_get_capture_volume_range(e, &min, &max);
                if (snd_mixer_selem_get_capture_volume(e, ch, &v) < 0) return false;
                values.push_back(FromElement(v, min, max));
            }
        }
        return true;
    }
    bool SetValues(const MixerControl& control, uint32_t channels, const std::vector<int32_t>& values) override {
        // Zero channels, or fewer values than channels, are refused before anything is set.
        if (values.size() < channels || channels == 0) return false;
        if (control.id == kSelector && selector_) {
            // The first item marked 1 is chosen, on the front-left channel only; values without a
            // 1 change nothing and return false.
            auto it = std::find(values.begin(), values.end(), 1);
            if (it == values.end()) return false;
            return snd_mixer_selem_set_enum_item(selector_, SND_MIXER_SCHN_FRONT_LEFT, unsigned(it - values.begin())) >= 0;
        }
        if (control.id == kMasterVolume && master_) {
            long min = 0, max = 0;
            snd_mixer_selem_get_playback_volume_range(master_, &min, &max);
            // Channels are set one at a time, so a failure partway leaves the earlier channels
            // already changed.
            for (uint32_t c = 0; c < channels; ++c)
                if (snd_mixer_selem_set_playback_volume(master_, Channel(master_, c, false), ToElement(values[c], min, max)) < 0)
                    return false;
            return true;
        }
        snd_mixer_elem_t* e = SourceOf(control);
        if (!e) return false;
        // Mute sets the switch on all channels from the first value only: a nonzero value turns
        // capture off.
        if (control.type == kControlMute) return snd_mixer_selem_set_capture_switch_all(e, values[0] ? 0 : 1) >= 0;
        long min = 0, max = 0;
        snd_mixer_selem_get_capture_volume_range(e, &min, &max);
        // A mono element takes the first value on all channels at once; otherwise each channel
        // gets its own value.
        if (snd_mixer_selem_is_capture_mono(e)) return snd_mixer_selem_set_capture_volume_all(e, ToElement(values[0], min, max)) >= 0;
        for (uint32_t c = 0; c < channels; ++c)
            if (snd_mixer_selem_set_capture_volume(e, Channel(e, c, true), ToElement(values[c], min, max)) < 0) return false;
        return true;
    }

private:
    snd_mixer_elem_t* SourceOf(const MixerControl& control) const {
        uint32_t line = control.id >> 8;
        if (line < kFirstSourceLine || line - kFirstSourceLine >= sources_.size()) return nullptr;
        return sources_[line - kFirstSourceLine];
    }
    static snd_mixer_selem_channel_id_t Channel(snd_mixer_elem_t* e, uint32_t c, bool capture) {
        bool mono = capture ? snd_mixer_selem_is_capture_mono(e) : snd_mixer_selem_is_playback_mono(e);
        if (mono) return SND_MIXER_SCHN_MONO;
        return c == 0 ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_FRONT_RIGHT;
    }

    snd_mixer_t* mixer_;
    std::string name_;
    snd_mixer_elem_t* master_ = nullptr;
    snd_mixer_elem_t* selector_ = nullptr;
    std::vector<snd_mixer_elem_t*> sources_;
    std::vector<uint32_t> sourceTypes_;
};

}  // namespace

// Lowercase substrings are tested in a fixed order and the first hit wins. "Mic Boost" is a
// microphone, "Line Mix" is wave-out because "mix" is tested before "line", and "Capture" is
// undefined.
uint32_t AlsaMixer::ComponentTypeOfName(const std::string& name) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
    if (has("mic")) return kSrcMicrophone;
    if (has("mix") || has("loopback") || has("monitor") || has("what u hear")) return kSrcWaveOut;
    if (has("line")) return kSrcLine;
    if (has("cd")) return kSrcCompactDisc;
    return kSrcUndefined;
}

// Null when the id is past the list, or when opening the mixer, attaching it to the device's
// control name, registering the simple elements or loading fails. After a failed step the opened
// handle is closed; otherwise it passes to the device, which closes it.
std::unique_ptr<IMixerDevice> AlsaMixer::Open(uint32_t id) {
    if (id >= devices_.size()) return nullptr;
    const AlsaDevice& d = devices_[id];
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0) return nullptr;
    if (snd_mixer_attach(mixer, d.ctl.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<AlsaMixerDevice>(mixer, d.name);
}

}  // namespace snd
