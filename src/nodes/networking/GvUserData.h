#pragma once

// A participant of a collaboration as the world sees it: made only by the collaboration node, which keeps
// its index, session, names, login state, pose, chat and distance up to date. The other fields are the
// world's own.

#include "net/IColaborateClientEvents.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

class GvUserData : public GvNodeMetadata, public IColaborateUser {
    RT_DECLARE_TYPE(GvUserData);
    GV_DECLARE_FIELD_TABLE();

    GvUserData();

    GvSFInt32 idx;
    GvSFInt32 sessionId;
    GvSFString nickname;
    GvSFString avatarString;
    GvSFString loginState;
    GvSFVec3f position;
    GvSFRotation orientation;
    GvSFBool isMoving;
    GvMFString chat;
    GvSFNode userData;
    GvSFInt32 group;
    GvSFFloat priority;
    GvSFFloat distance;
    GvSFInt32 clientFlags;
    GvSFNode videoBuffer;
    GvSFTime videoBufferTime;
    GvSFNode depthBuffer;
    GvSFNode audioBuffer;
    GvSFNode meshBuffer;
    GvSFTime meshBufferTime;
};
