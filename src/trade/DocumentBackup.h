// "Backup" of the trade document window: the current document, its lines and
// its send log leave the working tables for the backup folder.
#pragma once

#include "data/TdmParceLink.h"

namespace trade {

// Asks "Sure to Backup I_No =<n>" (Yes, No, Cancel); on Yes moves the header
// of tblTrans, its lines and its LSndRec.DAT rows into the tables of the same
// names in the BackupDir that SystemValues holds now, in one commit, and says
// "Delete success !". The backup copy keeps the header exactly as it was.
// Pending edits are posted first. A document without a number stops with
// kICodeEmpty. A backup table that is missing or lacks a field throws
// store::Error before anything moves. ConfirmLineDelete is off while it runs
// and on afterwards, however it ends. Returns whether the document moved.
bool backupDocument(data::TdmParceLink& dm);

}  // namespace trade
