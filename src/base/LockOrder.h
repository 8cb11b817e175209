#pragma once

// The order in which a thread may take the process's locks: a thread holding one of them takes only locks
// further down this list. Nothing waits on the network while it holds any of them: a connection's writer
// thread is the only one that sends, and it holds no lock while it does.
//
//  1. Handler list (HandlerList::lock): adopting, sharing or dropping a session; shutdown's close 1001.
//  2. Browser (GPlayer::lock, re-entrant): the session thread's pass and the commands it runs.
//  3. Scene, while a read is in progress (SceneReadGuard).
//  4. Resource manager (GResourceManager); a thread holding a file's lock never takes it.
//  5. File reference (GFileRef::lock_).
//  6. File (GFile::lock_); the background step holds it while the load sequence runs, but never while the
//     content is downloaded or parsed. The request hook ("LOADURL:") is called under it.
//  7. File list (GFileList).
//  8. Download cache (FileCache: folder, index, deletion thread, test hook).
//  9. Session handle (GSessionHandle): held while the request hook runs.
// 10. Session's connections (Q_QWTelvora::sinkLock_): who the session's messages go to.
// 11. Leaves, under which nothing else is taken and nothing is called: the reporter's lines
//     (Web_Reporter), the session's command and pause locks, its input queue (InputQueue) and a
//     connection's outbound queue (OutboundQueue).
