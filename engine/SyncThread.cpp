/*
 * The factory builds each run as a TRunThread, which takes the job, the settings and both
 * callbacks.
 */
#include "engine/SyncThread.h"

#include "engine/RunThread.h"

namespace palvero {

std::shared_ptr<TSyncThread> TSyncThread::Create(TJob& job, TSyncThreadSettings settings, Callback onProgress,
                                                 Callback onFinished) {
  return std::make_shared<TRunThread>(job, std::move(settings), std::move(onProgress), std::move(onFinished));
}

}  // namespace palvero
