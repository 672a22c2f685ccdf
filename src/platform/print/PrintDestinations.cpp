/*
 * Looks printers up on the CUPS server by name, works out the page for a printer's sheet, and
 * sends or cancels jobs there. Listing, page lookup and submission each fetch a fresh destination
 * list that lives only for that call, so no printer state is kept between calls. The names that
 * listing builds from queue and instance are the ones the other functions split again. Page lookup
 * and submission both ask the printer for its default media through the same helper, so that a job
 * requests the sheet its page was measured for.
 */
#include "platform/print/PrintDestinations.h"

#include <cups/cups.h>

#include <algorithm>

namespace platform {

namespace {

// The destinations of one cupsGetDests2 answer, freed on every path.
class Destinations {
public:
    Destinations() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &list_); }
    ~Destinations() { cupsFreeDests(count_, list_); }
    Destinations(const Destinations&) = delete;
    Destinations& operator=(const Destinations&) = delete;

    int count() const { return count_; }
    cups_dest_t& at(int index) const { return list_[index]; }
    // "queue" or "queue/instance".
    cups_dest_t* find(const std::string& name) const
    {
        // Without a slash, substr(0, npos) yields the whole name and the instance stays empty.
        // "office/draft" gives queue "office" and instance "draft".
        const size_t slash = name.find('/');
        const std::string queue = name.substr(0, slash);
        const std::string instance = slash == std::string::npos ? std::string() : name.substr(slash + 1);
        // CUPS takes a null instance as the primary one, so an empty instance must not be passed
        // as "". The result points into list_ and dies with this object.
        return cupsGetDest(queue.c_str(), instance.empty() ? nullptr : instance.c_str(), count_, list_);
    }

private:
    cups_dest_t* list_ = nullptr;
    int count_ = 0;
};

std::string destinationName(const cups_dest_t& dest)
{
    std::string name = dest.name != nullptr ? dest.name : "";
    if (dest.instance != nullptr && *dest.instance != '\0')
        name += std::string("/") + dest.instance;
    return name;
}

// The queue's own default media ("iso_a4_210x297mm"), asked of the printer.
// cupsGetDestMediaDefault answers Letter for a queue whose driver defaults
// to A4, and the page would then be made for a sheet the queue does not use.
std::string defaultMediaName(const cups_dest_t& dest)
{
    // A destination without this option has no address to ask. The empty result makes
    // destinationPage fall back to CUPS's own default and makes submitPrintJob leave the media
    // option out.
    const char* uri = cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
    if (uri == nullptr)
        return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "media-default");
    // cupsDoRequest frees the request itself, whether or not it succeeds, so only the response is
    // released below. A failed request gives a null response, which ippFindAttribute and ippDelete
    // both accept, and the name stays empty.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::string name;
    if (ipp_attribute_t* media = ippFindAttribute(response, "media-default", IPP_TAG_ZERO)) {
        // The text belongs to the response, so it is copied into name before ippDelete.
        const char* text = ippGetString(media, 0, nullptr);
        name = text != nullptr ? text : "";
    }
    ippDelete(response);
    return name;
}

} // namespace

std::vector<PrintDestination> listPrintDestinations()
{
    Destinations dests;
    std::vector<PrintDestination> list;
    for (int i = 0; i < dests.count(); ++i) {
        const cups_dest_t& dest = dests.at(i);
        if (dest.name == nullptr)
            continue;
        PrintDestination entry;
        entry.name = destinationName(dest);
        const char* info = cupsGetOption("printer-info", dest.num_options, dest.options);
        // A missing and an empty printer-info both fall back to the name, so the description has
        // text whenever the name does.
        entry.description = info != nullptr && *info != '\0' ? info : entry.name;
        entry.isDefault = dest.is_default != 0;
        list.push_back(std::move(entry));
    }
    // Moves the default to the front; the stable form keeps the others in the server's order.
    std::stable_partition(list.begin(), list.end(), [](const PrintDestination& d) { return d.isDefault; });
    return list;
}

std::optional<PrinterPage> destinationPage(const std::string& name)
{
    Destinations dests;
    cups_dest_t* dest = dests.find(name);
    if (dest == nullptr)
        return std::nullopt;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (info == nullptr)
        return std::nullopt;
    cups_size_t size {};
    const std::string media = defaultMediaName(*dest);
    // The second lookup runs only when the printer named no media or CUPS does not know the name
    // for this destination. Either one fills size in hundredths of a millimetre, the unit
    // pageFromMedia takes.
    const bool found
        = (!media.empty() && cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, info, media.c_str(), 0, &size) != 0)
        || cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) != 0;
    cupsFreeDestInfo(info);
    if (!found)
        return std::nullopt;
    const PrinterPage page = pageFromMedia(size.width, size.length, size.left, size.right, size.top, size.bottom);
    // A dpi of 0 is how pageFromMedia reports media it refuses.
    if (page.dpi == 0)
        return std::nullopt;
    return page;
}

int submitPrintJob(const std::string& name, const std::string& path, const std::string& title, std::string& error)
{
    Destinations dests;
    cups_dest_t* dest = dests.find(name);
    if (dest == nullptr) {
        error = "no printer named " + name;
        return 0;
    }
    cups_option_t* options = nullptr;
    int optionCount = 0;
    // The page is made to the sheet: printed as it is, never scaled again,
    // on the media it was made for.
    optionCount = cupsAddOption("print-scaling", "none", optionCount, &options);
    if (const std::string media = defaultMediaName(*dest); !media.empty())
        optionCount = cupsAddOption("media", media.c_str(), optionCount, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, path.c_str(), title.c_str(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    // cupsPrintFile2 returns 0 on failure, and job ids are positive.
    if (job <= 0) {
        const char* reason = cupsLastErrorString();
        error = reason != nullptr ? reason : "the printer refused the job";
        return 0;
    }
    return job;
}

bool cancelPrintJob(const std::string& name, int job)
{
    // The cancel call takes the bare queue name, so an instance suffix is cut off; a name without
    // a slash passes whole.
    const std::string queue = name.substr(0, name.find('/'));
    // Not purged: the queue's history shows the job as cancelled.
    return cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0) == IPP_STATUS_OK;
}

} // namespace platform
