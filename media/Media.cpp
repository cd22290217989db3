// The media subsystem's parts are defined in the files beside this one.
namespace media {
int Anchor() { return 0; }
}  // namespace media
