// The one source of a library whose code all comes from elsewhere: a folder with no sources yet,
// or archives linked whole.
