// Templates are defined one per file in this folder.
namespace templates {
int Anchor() { return 0; }
}  // namespace templates
