// The Vulkan loader finds a device (Mesa's lavapipe on a machine without a GPU).
#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <vector>

namespace {

// Creates an instance without layers or extensions, lists the physical devices and expects each to
// report at least minor version 1, matching the version requested.
TEST(Vulkan, InstanceFindsAPhysicalDevice) {
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "ferrule-smoke";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
  uint32_t count = 0;
  // With a null array the call only writes the number of devices; the second call fills a vector
  // of that size.
  ASSERT_EQ(vkEnumeratePhysicalDevices(instance, &count, nullptr), VK_SUCCESS);
  EXPECT_GE(count, 1u);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());
  for (auto d : devices) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(d, &props);
    EXPECT_GE(VK_API_VERSION_MINOR(props.apiVersion), 1u) << props.deviceName;
  }
  vkDestroyInstance(instance, nullptr);
}

}  // namespace
