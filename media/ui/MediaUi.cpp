// Window controls of the media subsystem are defined in the files beside this one.
namespace media_ui {
int Anchor() { return 0; }
}  // namespace media_ui
