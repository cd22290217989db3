// Window controls of the audio engine are defined in the files beside this one.
namespace audio_ui {
int Anchor() { return 0; }
}  // namespace audio_ui
