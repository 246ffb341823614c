/*
    Committing edits of desktop entries without losing what the user wrote around them.
*/
#ifndef DESKTOPFILEWRITER_H
#define DESKTOPFILEWRITER_H

class KDesktopFile;

/**
 * Synchronises @p file, whose desktop entry group has been edited in memory, and keeps
 * the rest of the file as it was: comments, blank lines, the order of keys and every
 * other group stay; changed keys are replaced where they stood, deleted keys are
 * dropped, and new keys are added at the end of the desktop entry group.
 *
 * @return false when the file could not be written; the file on disk is then unchanged.
 */
bool syncDesktopFile(KDesktopFile &file);

#endif
