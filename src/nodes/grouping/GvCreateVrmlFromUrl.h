#pragma once

// The browser's request node of createVrmlFromURL: an Inline that loads the requested files and, once
// its content has arrived, hands it to the eventIn nodeEvent of node: as one SFNode holding the request
// node when that eventIn takes an SFNode, else as the root nodes.

#include <cstdint>

#include "nodes/grouping/GvInline.h"
#include "vrml/GvNodeFields.h"

class GFile;

class GvCreateVrmlFromUrl : public GvInline {
    RT_DECLARE_TYPE(GvCreateVrmlFromUrl);
    GV_DECLARE_FIELD_TABLE();

    GvCreateVrmlFromUrl();

    // Takes the file's end: when it is this node's file and has loaded, the content counts as read. Whether
    // the file was this node's.
    bool fileLoaded(const GFile* file);
    // Sends the content to node's eventIn nodeEvent; whether it was sent.
    bool deliverResult();
    // Steps the load as a traversal of the browser would (the load-inlines walk); whether it has ended,
    // read or given up.
    bool advance(GvBrowserServices& browser);

    GvSFNode node;
    GvSFInt32 nodeEvent;

protected:
    const wchar_t* requesterType() const override { return L"CreateVrmlFromUrl"; }
};
