// The font table of a headless host: the faces the system has, the font
// files tests declare as bringing a face, and the files added as font
// resources for the life of the process (or until removed).
#pragma once
#include <string>
#include <vector>

// Error numbers of the font calls: the file missing, or no font in it.
inline constexpr unsigned kHostFontErrNotFound = 2;
inline constexpr unsigned kHostFontErrBadFormat = 11;

// True when a face of that name (ASCII case ignored) is present: one of the
// system's faces or one brought by an added font file.
bool host_font_face_exists(const char* face);

// Adds the font file at app_path as a font resource: the file must exist and
// be declared as bringing a face. The number of fonts added (1; a file added
// twice counts twice and must be removed twice), or 0 with the reason in
// host_font_last_error().
int host_font_add_resource(const char* app_path);
// Removes one addition of the font file; false (reason in
// host_font_last_error()) when the file was not added.
bool host_font_remove_resource(const char* app_path);
// The error number of the last failed add or remove.
unsigned host_font_last_error();

// ---- test controls ----

// Declares that the font file at app_path brings the face.
void host_font_declare_file(const char* app_path, const char* face);
// Replaces the system's faces.
void host_font_set_system_faces(const std::vector<std::string>& faces);
// The host paths of the files added and not removed, one entry per addition.
std::vector<std::string> host_font_added_files();
// Back to the default system faces, no declared and no added file.
void host_fonts_reset();
