# Checks the dynamic symbol table of a shared library of the package: every public
# operation is exported, the internals are not, and every other exported
# symbol is an instantiation of a standard-library or Boost template.
# Usage: cmake -DLIBRARY=<path> -DNM=<nm> [-DDECODER=ON | -DLINES=ON] -P check_exports.cmake
# DECODER checks the JSON decoder library, whose parser stays inside it, LINES the line engine,
# instead of the core.
cmake_minimum_required(VERSION 3.25)

# Classes whose type information and virtual table are public too.
set(public_classes "")
if(DECODER)
  set(public_operations fromJson "fromJson(Envelope)" scalarAt glanceAt numbersFromJson
    DecodeError::DecodeError)
  set(public_classes DecodeError)
  set(internal_names simdjson readMembers)
elseif(LINES)
  set(public_operations
    LineEngine::LineEngine LineEngine::~LineEngine LineEngine::jobs LineEngine::run
    FileLines::FileLines FileLines::~FileLines FileLines::read
    TextLines::TextLines TextLines::~TextLines TextLines::read
    LineFold::LineFold LineFold::~LineFold LineFold::decode LineFold::fold LineFold::writeOutput
    LineFold::output LineFold::repeated LineFold::table
    LineCheck::LineCheck LineCheck::~LineCheck LineCheck::decode LineWhere::parse selects
    LineFold::heldElsewhere LineHeld::LineHeld LineHeld::~LineHeld LineHeld::decode LineHeld::fold
    LineScan::LineScan LineScan::decode LineScan::fold)
  # The classes with virtual functions; the decoder's error, whose type information comes along
  # where it is caught.
  set(public_classes LineSource LineWork LineObserver FileLines TextLines LineFold LineCheck LineHeld
    LineScan DecodeError)
  set(internal_names isEmptyLine rangesText Groups decodeChunk foldShard)
else()
  set(public_operations
    MQEIntervalSessionCommon::merge MQEIntervalSessionTransmit::merge
    MQEIntervalSessionReceive::merge MQESrtpUnprotectErrorDetails::merge
    MQEIntervalStreamTransmitCommon::merge MQEIntervalStreamTransmitAudio::merge
    MQEIntervalStreamTransmitVideo::merge MQEIntervalStreamReceiveCommon::merge
    MQEIntervalStreamReceiveAudio::merge MQEIntervalStreamReceiveVideo::merge
    MQEIntervalSessionTransmitAudio::merge MQEIntervalSessionTransmitVideo::merge
    MQEIntervalSessionReceiveAudio::merge MQEIntervalSessionReceiveVideo::merge
    MQEInterval::merge
    error::to_string error::client::to_int
    ClientError::ClientError ClientError::category ClientError::name ClientError::fatal
    ClientError::shownToUser ClientError::errorDescription ClientError::errorCode
    ClientError::httpCode ClientError::errorData ClientError::add_errorData
    ClientError::categoryValue ClientError::nameValue ClientError::severity ClientError::visibility
    mediaTypeString triggerString protocolString directionString statusString
    failureReasonString h264CodecProfileString reachabilityStatusString
    DiagnosticEvent::DiagnosticEvent DiagnosticEvent::nameAsString DiagnosticEvent::str
    DiagnosticEvent::time DiagnosticEvent::reachabilityStatus
    AnalyticsEvent::AnalyticsEvent AnalyticsEvent::~AnalyticsEvent AnalyticsEvent::operator=
    AnalyticsEvent::name AnalyticsEvent::get_metrics AnalyticsEvent::trigger_time
    AnalyticsEvent::add_metric AnalyticsEvent::operator== to_string metricHash
    error::from_string from_string error::operator<< operator<<
    mediaTypeFromString triggerFromString protocolFromString directionFromString statusFromString
    failureReasonFromString h264CodecProfileFromString reachabilityStatusFromString
    DiagnosticEvent::nameFromString makeShallow appendJson toText diff
    IntervalFold::IntervalFold IntervalFold::~IntervalFold IntervalFold::operator=
    IntervalFold::add IntervalFold::combine IntervalFold::count IntervalFold::total operator==
    IntervalFold::numbers IntervalNumbers::IntervalNumbers IntervalNumbers::add
    IntervalNumbers::holds IntervalNumbers::count operator| operator& metrics::map
    FoldTable::FoldTable FoldTable::add appendCsvHeader appendCsvRows)
  # The records whose std::hash is defined in the library.
  set(hashed_records
    MQEIntervalSessionCommon MQEIntervalSessionTransmit MQESrtpUnprotectErrorDetails
    MQEIntervalSessionReceive MQEIntervalStreamTransmitCommon MQEIntervalStreamTransmitAudio
    MQEIntervalStreamTransmitVideo MQEIntervalStreamReceiveCommon MQEIntervalStreamReceiveAudio
    MQEIntervalStreamReceiveVideo MQEIntervalSessionTransmitAudio MQEIntervalSessionTransmitVideo
    MQEIntervalSessionReceiveAudio MQEIntervalSessionReceiveVideo MQEInterval)
  foreach(record IN LISTS hashed_records)
    list(APPEND public_operations "std::hash<${record}>")
  endforeach()
  set(internal_names appendUnique allowedMetrics usageStatusMetrics ShallowOnExit copyMetrics
    equalMetrics)
endif()

execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE ";" "<semicolon>" table "${table}")
string(REPLACE "\n" ";" lines "${table}")

set(failures "")
set(exported_public "")
foreach(line IN LISTS lines)
  # "<address> <type> <demangled name>"
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    continue()
  endif()
  set(symbol "${CMAKE_MATCH_1}")
  foreach(internal IN LISTS internal_names)
    string(FIND "${symbol}" "${internal}" at)
    if(NOT at EQUAL -1)
      string(APPEND failures "internal symbol exported: ${symbol}\n")
    endif()
  endforeach()
  # A function template's specialization is demangled after its return type, which may hold
  # spaces (std::__cxx11::basic_string<char, ...>) or be a class template's specialization (the
  # decoder's envelope overload). A name of the library's is not inside a template's arguments
  # (std::make_unique<metricstypes::DecodeError>), which makes a standard template's instance.
  if(symbol MATCHES "^([^(]+ )?metricstypes::(([A-Za-z_]+::)*operator[^ (]+|[^ (<]+(<[^(]*>)?)\\(")
    string(REPLACE "[abi:cxx11]" "" entity "${CMAKE_MATCH_2}")
    # An explicit specialization counts as its template: from_string<...> is from_string.
    string(REGEX REPLACE "<[^(]*>$" "" entity "${entity}")
    # The decoder's two overloads of fromJson: the plain one and the one that takes an envelope.
    if(symbol MATCHES "metricstypes::Envelope const&")
      string(APPEND entity "(Envelope)")
    endif()
    if(entity IN_LIST public_operations)
      list(APPEND exported_public "${entity}")
    else()
      string(APPEND failures "exported symbol outside the public API: ${symbol}\n")
    endif()
  elseif(symbol MATCHES "^std::hash<metricstypes::([A-Za-z]+)>::operator\\(\\)")
    if("std::hash<${CMAKE_MATCH_1}>" IN_LIST public_operations)
      list(APPEND exported_public "std::hash<${CMAKE_MATCH_1}>")
    else()
      string(APPEND failures "exported symbol outside the public API: ${symbol}\n")
    endif()
  elseif(symbol MATCHES "^(vtable|typeinfo|typeinfo name) for metricstypes::([A-Za-z]+)$"
         AND CMAKE_MATCH_2 IN_LIST public_classes)
    # The run-time type of a public class, so that a client catches it.
  elseif(symbol MATCHES "^std::operator(==|!=|<=>)\\(std::_Rb_tree")
    # The comparison of a map or of its iterators: friends defined in the class, which clang
    # exports from unoptimised builds whatever the visibility of the map's (internal) elements.
  elseif(symbol MATCHES "metricstypes::(detail|\\(anonymous namespace\\))")
    string(APPEND failures "internal symbol exported: ${symbol}\n")
  elseif(symbol MATCHES "^typeinfo (name )?for [^(]*\\(")
    # Type information of function types, emitted for UBSan's call checks.
  elseif(NOT symbol MATCHES "(std|boost|__gnu_cxx)::")
    string(APPEND failures "exported symbol that is neither API nor a template instance: ${symbol}\n")
  endif()
endforeach()

foreach(operation IN LISTS public_operations)
  if(NOT operation IN_LIST exported_public)
    string(APPEND failures "public operation not exported: ${operation}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(REMOVE_DUPLICATES exported_public)
list(LENGTH exported_public count)
message(STATUS "all ${count} public operations exported, nothing else of the library's own")
