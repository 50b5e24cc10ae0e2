// Boost.URL compiled into the module from its headers (the host links libboost_url)
#include <boost/url/src.hpp>
